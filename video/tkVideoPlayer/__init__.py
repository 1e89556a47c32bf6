# The package of the Tk video component, laid out as the published package is: the class is made
# by the extension module tkVideoPlayer.tkvideoplayer and imported from here (its __module__ is
# this package's name), with the module's docstring and version.
from . import tkvideoplayer
from .tkvideoplayer import TkinterVideo

__doc__ = tkvideoplayer.__doc__
__version__ = tkvideoplayer.__version__
__all__ = ["TkinterVideo"]
