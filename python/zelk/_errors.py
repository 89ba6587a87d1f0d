"""The failures of a run: one class per result code of the C interface,
all under zelk.Error."""


class Error(Exception):
    """A run of the codec that did not do everything it was asked: the
    message is the one the zelk command prints, code the C interface's
    result code and its name."""

    code = None
    code_name = None


class PartlyDone(Error):
    """The run went to its end but left something out: files that could not
    be opened were stored as failed entries (the archive is written), or
    entries were refused when unpacking or testing (the others are
    restored)."""


class DamagedArchive(Error):
    """An archive the packer cannot have written, or one cut short."""


class InvalidSignature(Error):
    """The input does not begin as an archive does."""


class CannotOpen(Error):
    """The archive to unpack cannot be opened."""


class CannotCreate(Error):
    """The archive, or the directory to restore into, cannot be used."""


class CannotRead(Error):
    """An input or the archive failed while being read."""


class CannotWrite(Error):
    """The archive or a restored file failed while being written."""


class NotEnoughMemory(Error, MemoryError):
    """Memory ran out."""


class UnsafeName(Error):
    """A stored name that would climb out of the directory."""


class TooManyFiles(Error):
    """More than 255 entries."""


class UsageError(Error, ValueError):
    """A request out of range, such as a block size of 0."""


class InternalError(Error):
    """A broken invariant of the codec: a fault of the library."""


class Interrupted(Error):
    """The progress callback asked the run to stop."""


class MemoryLimitExceeded(Error):
    """The block size needs more memory than memory_limit allows."""


# In the order of the C interface's codes, from ZELK_PARTIAL (1) on.
BY_CODE = {
    code: cls for code, cls in enumerate(
        [PartlyDone, DamagedArchive, InvalidSignature, CannotOpen, CannotCreate, CannotRead,
         CannotWrite, NotEnoughMemory, UnsafeName, TooManyFiles, UsageError, InternalError,
         Interrupted, MemoryLimitExceeded], start=1)
}
