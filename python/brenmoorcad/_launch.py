"""How the program starts a design script.

The program runs scripts without the `site` module, whose work (the
site-packages folders, their .pth files and sitecustomize) took about a
quarter of a short script's run, most of it for nothing a design script
imports.  `prepare` gives what the script would miss: the builtins the site
module sets up, and the site setup itself, run once, when an import finds
nothing (the import is then tried again: a script that imports numpy still
finds it).

A script whose first statement imports this package runs as
`python3 -S <script>`, and the package's import prepares.  Any other script
runs as `python3 -S _bootstrap.py <script>`: `launch` prepares, then runs the
script as `python3 <script>` would, in `__main__`, with the script's folder
first on sys.path and the argument list `[<script>]`.  Either way the
design's own folder is searched last, after the standard library.
"""

import _thread
import builtins
import sys

import _sitebuiltins


class _SiteOnDemand:
    """The last finder on sys.meta_path: the first import that no other
    finder resolves runs the site setup, then asks the finders again.  It
    stays in place, and once the setup is done it still asks them again for
    any import that reaches it: the other finders may have searched for that
    import before another thread's setup was done."""

    _lock = _thread.RLock()
    _running = False
    _done = False

    @classmethod
    def find_spec(cls, name, path=None, target=None):
        if not cls._done:
            with cls._lock:
                # The setup's own imports (sitecustomize) fail the usual way.
                if cls._running:
                    return None
                if not cls._done:
                    import site

                    cls._running = True
                    # The setup imports sitecustomize and usercustomize from
                    # the search path: never from the design's folder.
                    design = _design_folder
                    if design is not None and design in sys.path:
                        sys.path.remove(design)
                    try:
                        site.main()
                    finally:
                        if design is not None:
                            sys.path.append(design)
                        cls._running = False
                        cls._done = True
        # The setup may add finders of its own (editable installs in .pth files).
        for finder in list(sys.meta_path):
            find_spec = getattr(finder, "find_spec", None)
            if finder is not cls and find_spec is not None:
                spec = find_spec(name, path, target)
                if spec is not None:
                    return spec
        return None


class _SiteBuiltin:
    """help, copyright, credits and license until first used: then the site
    module's own objects take their place."""

    def __init__(self, name):
        self._name = name

    def _real(self):
        import site

        site.setcopyright()
        site.sethelper()
        return getattr(builtins, self._name)

    def __call__(self, *args, **kwargs):
        return self._real()(*args, **kwargs)

    def __repr__(self):
        return repr(self._real())


def _install_site_builtins():
    # What the site module gives every script; exit and quit are the ones
    # scripts call.
    builtins.quit = _sitebuiltins.Quitter("quit", "Ctrl-D (i.e. EOF)")
    builtins.exit = _sitebuiltins.Quitter("exit", "Ctrl-D (i.e. EOF)")
    for name in ("help", "copyright", "credits", "license"):
        setattr(builtins, name, _SiteBuiltin(name))


_prepared = False
_design_folder = None


def add_design_folder():
    """The design's folder, which the program names in the environment, last
    on sys.path, after the standard library: a file there named like a
    standard module never runs in its place, and this package has done its
    own imports by now.  Once per process."""
    global _design_folder
    if _design_folder is not None:
        return
    from posix import environ

    folder = environ.get(b"BRENMOOR_DESIGN_FOLDER")
    if not folder:
        return
    _design_folder = folder.decode(sys.getfilesystemencoding(), "surrogateescape")
    if _design_folder not in sys.path:
        sys.path.append(_design_folder)


def prepare():
    """Without the site module: its builtins now, and its setup once an
    import finds nothing.  Once per process."""
    global _prepared
    if _prepared or not sys.flags.no_site:
        return
    _prepared = True
    sys.meta_path.append(_SiteOnDemand)
    _install_site_builtins()


def wait_for_start(pipe):
    """Blocks until the program writes its byte into the named pipe: the
    script is then in place.  Without one (the program let the interpreter
    go) the process ends, having run nothing."""
    from posix import O_RDONLY, close, open, read

    descriptor = open(pipe, O_RDONLY)
    try:
        started = read(descriptor, 1)
    finally:
        close(descriptor)
    if not started:
        raise SystemExit(0)


def launch():
    """Runs the script named by sys.argv[1] as the main program."""
    main = sys.modules["__main__"]
    # The bootstrap's own name: the script sees only the usual globals.
    main.__dict__.pop("launch", None)
    del sys.argv[0]
    path = sys.argv[0]
    prepare()
    add_design_folder()
    main.__file__ = path
    main.__cached__ = None
    main.__loader__ = sys.modules["_frozen_importlib_external"].SourceFileLoader("__main__", path)
    with open(path, "rb") as handle:
        source = handle.read()
    exec(compile(source, path, "exec", dont_inherit=True), main.__dict__)
