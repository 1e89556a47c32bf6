# The extension module inside the package, where the class is made.
from tkVideoPlayer import TkinterVideo as TkinterVideo

__version__: str
