"""The command the sweep's own processes run (the Snakefile's rules, the supervisor): this
package's __main__.py by its path, which finds the package from where it is, so that a checkout's
or an installed copy's processes run the same code as the tausens-sweep that started them."""
import os

ENTRY = os.path.join(os.path.dirname(os.path.realpath(__file__)), "__main__.py")
