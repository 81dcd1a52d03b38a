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
    """Runs the script named by sys.argv[1] as the main program.  A failure's
    traceback starts at the script's first frame: the frames of this module
    before it go (the caller drops its own)."""
    try:
        _run_main()
    except BaseException as error:
        traceback = error.__traceback__
        while traceback is not None and traceback.tb_frame.f_code.co_filename == __file__:
            traceback = traceback.tb_next
        error.__traceback__ = traceback
        raise


def _run_main():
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
    for code in compiled(source, path):
        exec(code, main.__dict__)


# Python's compiler spends about five times as long per line on a module of
# many thousand lines as on one of a few hundred (17.7 against 3.4 µs a line
# for a design of 28,000 lines): a script of LONG_SCRIPT_LINES lines or more
# is compiled in pieces of about _PIECE_LINES lines, each a run of whole
# top-level statements.  The program starts such a script through the
# bootstrap (PythonRunner.cpp holds the same number).
LONG_SCRIPT_LINES = 400
_PIECE_LINES = 200
# Lines that continue the statement before them although they start at the
# left margin.
_CLAUSES = (b"else", b"elif", b"except", b"finally")


def compiled(source, path):
    """The script's code, to be run in order in one namespace: one piece, or
    for a long script several that together run exactly as the whole does.
    Every piece carries the script's own line numbers."""
    if (source.count(b"\n") < LONG_SCRIPT_LINES or b"__future__" in source
            or b"coding" in b"\n".join(source.split(b"\n", 2)[:2])):
        # A future import or an encoding declaration holds for the whole file.
        return [compile(source, path, "exec", dont_inherit=True)]
    import warnings

    from . import _straight, _stream

    kept = _KeptPieces.open()
    pieces, made = [], []
    try:
        # A warning is given by the whole compile, with the script's lines.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for first_line, text in _statement_runs(source):
                codes = kept.get(text) if kept is not None else None
                if codes is not None:
                    pieces += (_placed(code, path, first_line + lines - 1) for lines, code in codes)
                    continue
                written = _straight.written_piece(text, path)
                parts = [(first_line, text)] if written is not None else _call_runs_apart(first_line, text)
                codes = []
                for part_line, part in parts:
                    if part is not text:
                        written = _straight.written_piece(part, path)
                    code = written.code if written is not None else compile(part, path, "exec", dont_inherit=True)
                    codes.append((part_line - first_line, code))
                    code = _placed(code, path, part_line - 1)
                    if written is not None:
                        _stream.note_written(code, written, part_line - 1)
                    pieces.append(code)
                made.append((text, tuple(codes)))
    except Exception:
        # A cut inside a bracket or a string leaves a piece that does not
        # compile; so does an error in the script, which the whole compile
        # then reports as Python does (outside this handler, so that the
        # error carries no other as its context).
        pieces = None
    if pieces is None:
        return [compile(source, path, "exec", dont_inherit=True)]
    if kept is not None and made:
        kept.put(made)
    return pieces


class _KeptPieces:
    """Compiled pieces kept from earlier runs in the program's own bytecode
    folder, one file per piece, named by a hash of its text and holding the
    text itself and the piece's code (in parts when its runs of call lines
    were written apart): a piece serves only the very same text (an edit is always
    seen), whatever the script's name and wherever the piece stands in it,
    so a run of an edited script compiles only the pieces that changed.  The
    folder is emptied when it holds _KEPT_FILES files."""

    def __init__(self, folder, key):
        self.folder = folder
        self.key = key

    @classmethod
    def open(cls):
        from . import _bytecode

        prefix = _bytecode.private_folder()
        magic = _bytecode._magic_number()
        if prefix is None or magic is None:
            return None
        folder = prefix.rstrip("/") + "/pieces-" + magic.hex()
        try:
            from posix import mkdir

            mkdir(folder, 0o700)
        except FileExistsError:
            pass
        except OSError:
            return None
        return cls(folder, int.from_bytes(magic, "little"))

    def _file(self, text):
        import _imp

        return "%s/%s-%d" % (self.folder, _imp.source_hash(self.key, text).hex(), len(text))

    def get(self, text):
        """The kept code of the piece `text`: its parts, each with how many
        lines into the piece it starts, or None."""
        import marshal

        try:
            with open(self._file(text), "rb") as handle:
                stored = handle.read()
            kept_text, codes = marshal.loads(stored)
            code_type = type(_placed.__code__)
            if kept_text == text and codes and all(type(lines) is int and isinstance(code, code_type)
                                                   for lines, code in codes):
                return codes
        except Exception:  # missing, or damaged
            pass
        return None

    def put(self, made):
        import marshal
        from posix import getpid, listdir, rename, unlink

        try:
            names = listdir(self.folder)
            if len(names) + len(made) > _KEPT_FILES:
                for name in names:
                    unlink(self.folder + "/" + name)
            for text, code in made:
                file = self._file(text)
                # Written whole under another name first: a reader never
                # meets half a file.
                partial = "%s.%d" % (file, getpid())
                with open(partial, "wb") as handle:
                    handle.write(marshal.dumps((text, code)))
                rename(partial, file)
        except Exception:  # a full disk or a folder removed meanwhile: nothing is kept
            pass


# About 12 MB of kept pieces at most, scripts of 200,000 lines.
_KEPT_FILES = 1024


def _statement_runs(source):
    """(first line, text) of pieces of about _PIECE_LINES lines, cut only
    before a line that starts at the left margin with a name and continues
    no clause, decorator or backslash: outside a bracket or a string, such a
    line begins a statement of its own.  Inside one, the piece before it
    does not compile."""
    lines = source.split(b"\n")
    start = 0
    for index in range(_PIECE_LINES, len(lines)):
        if index - start < _PIECE_LINES:
            continue
        line = lines[index]
        if not line or not (line[0] == 95 or 97 <= (line[0] | 32) <= 122):
            continue
        before = lines[index - 1]
        if before[:1] == b"@" or before.endswith(b"\\") or line.split(None, 1)[0].split(b":", 1)[0] in _CLAUSES:
            continue
        yield start + 1, b"\n".join(lines[start:index]) + b"\n"
        start = index
    yield start + 1, b"\n".join(lines[start:])


# A run of call lines shorter than this, at the start or the end of a piece
# the compiler makes, costs it less than a piece of its own.
_LEAST_WRITTEN_LINES = 8


def _call_runs_apart(first_line, text):
    """(first line, text) of the piece `text` with the runs of simple call
    lines that start and end it apart from the rest, so that they are
    written while the compiler makes only the rest (a script's import and
    setup lines, a last statement of another kind).  Each run is of whole
    statements: the call lines are, and the rest compiles alone or not at
    all."""
    from . import _straight

    lines = text.split(b"\n")
    lead = _straight.call_lines(lines)
    if lead == len(lines):
        # Call lines only, which the writer still left to the compiler.
        return [(first_line, text)]
    trail = _straight.call_lines(reversed(lines))
    cuts = [0, lead if lead >= _LEAST_WRITTEN_LINES else 0,
            len(lines) - trail if trail >= _LEAST_WRITTEN_LINES else len(lines), len(lines)]
    if cuts[1] == 0 and cuts[2] == len(lines):
        return [(first_line, text)]
    return [(first_line + start, b"\n".join(lines[start:end]) + (b"\n" if end < len(lines) else b""))
            for start, end in zip(cuts, cuts[1:]) if end > start]


def _placed(code, path, lines):
    """`code` of the file `path`, as if its text began `lines` lines further
    down."""
    constants = tuple(_placed(c, path, lines) if isinstance(c, type(code)) else c for c in code.co_consts)
    return code.replace(co_filename=path, co_firstlineno=code.co_firstlineno + lines, co_consts=constants)
