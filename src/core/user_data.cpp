/*
 * Creates the run record with its SUNDIALS context; destroying the record discards its outstanding
 * outputs.
 */
#include "user_data.h"

#include "core/output_commit.h"

UserData::~UserData() { discardOutputs(this); }

std::unique_ptr<UserData> createUserData() {
  auto data = std::make_unique<UserData>();
  SUNContext ctx = nullptr;
  if (SUNContext_Create(nullptr, &ctx) != 0) {
    return nullptr;
  }
  data->sunctx.reset(ctx);
  return data;
}
