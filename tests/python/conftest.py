import os
import sys

# The build puts the module in its own folder; an installed module is used otherwise.
_dir = os.environ.get("ZELTO_MODULE_DIR")
if _dir:
    sys.path.insert(0, _dir)

try:
    from hypothesis import settings

    # No example database in the source tree; a failing example is printed in full instead.
    settings.register_profile("zelto", database=None, print_blob=True)
    settings.load_profile("zelto")
except ImportError:
    pass
