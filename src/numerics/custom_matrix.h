// What the point matrices (point_matrix.h, sparse_point_matrix.h) give
// SUNDIALS as a matrix of their own: the content and the operations a
// direct solver's matrix needs.
#pragma once

#include <new>

#include <sundials/sundials_matrix.h>

struct CustomMatrixOps {
  SUNMatrix_ID (*getid)(SUNMatrix);
  SUNMatrix (*clone)(SUNMatrix);
  void (*destroy)(SUNMatrix);
  int (*zero)(SUNMatrix);
  int (*copy)(SUNMatrix, SUNMatrix);
  int (*space)(SUNMatrix, long*, long*);
};

// The destroy operation of a matrix whose content is a Content made by new.
template <class Content>
void destroyCustomMatrix(SUNMatrix A) {
  if (A == nullptr) return;
  delete static_cast<Content*>(A->content);
  A->content = nullptr;
  SUNMatFreeEmpty(A);
}

// A matrix with a new Content, which shape(Content*) fills (false, or
// std::bad_alloc, when it cannot), and the operations; null when either
// fails (nothing left allocated).
template <class Content, class Shape>
SUNMatrix newCustomMatrix(SUNContext sunctx, Shape shape, const CustomMatrixOps& ops) {
  SUNMatrix A = SUNMatNewEmpty(sunctx);
  if (A == nullptr) return nullptr;
  auto* c = new (std::nothrow) Content;
  bool shaped = false;
  try {
    shaped = c != nullptr && shape(c);
  } catch (const std::bad_alloc&) {
  }
  if (!shaped) {
    delete c;
    SUNMatFreeEmpty(A);
    return nullptr;
  }
  A->content = c;
  A->ops->getid = ops.getid;
  A->ops->clone = ops.clone;
  A->ops->destroy = ops.destroy;
  A->ops->zero = ops.zero;
  A->ops->copy = ops.copy;
  A->ops->space = ops.space;
  return A;
}
