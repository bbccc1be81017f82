import os
import sys

# The build puts the module in its own folder; an installed module is used otherwise.
_dir = os.environ.get("ZELTO_MODULE_DIR")
if _dir:
    sys.path.insert(0, _dir)
