"""python3 -m vesperlanthorn.report INPUT... -o REPORT.html"""

import sys

from . import main

sys.exit(main())
