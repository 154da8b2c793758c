/*
 * Delivers finished text to a stdio stream or to a file, and reports a failure as false with a
 * reason in `error`. For a stream, WriteWhole first asks on Windows whether a console is behind
 * it: if so the text bypasses stdio as UTF-16, otherwise it goes through fwrite and a flush. For a
 * file, both versions of ReplaceFileWhole run the same chain: create a temporary file beside the
 * target, write, flush to the disk, close, rename. The flag `written` carries the first failure
 * through that chain, so the target is touched only by the rename at its end.
 */
#include "host/Output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/Module.h"
#include "platform/SystemText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hollin::host {

namespace {

// strerror(0) would give a text that reads like success, so a failure that left no errno gets a
// neutral one.
std::string ErrnoText(int number) { return number != 0 ? std::strerror(number) : "unknown reason"; }

#ifdef _WIN32
// A console takes UTF-16; WriteConsoleW writes at most what fits its buffer, so the text goes in pieces.
bool WriteToConsole(HANDLE console, const std::string& text, std::string& error) {
    const platform::WideString wide = platform::PathToWide(text);
    // An empty result stands for a failed conversion only when there was text to convert. Empty
    // text passes, the loop below does not run, and the call succeeds.
    if (wide.empty() && !text.empty()) {
        error = "the output is not valid UTF-8";
        return false;
    }
    constexpr std::size_t kPiece = 8192;
    for (std::size_t done = 0; done < wide.size();) {
        // Counted in UTF-16 units, not bytes: 20000 units go as 8192, 8192 and 3616 when each call
        // takes its whole piece. `done` advances by what was really written, so a short write is
        // continued.
        const auto units = static_cast<DWORD>(std::min(kPiece, wide.size() - done));
        DWORD written = 0;
        // A call that succeeds with nothing written counts as a failure, or the loop would never
        // end.
        if (WriteConsoleW(console, wide.data() + done, units, &written, nullptr) == 0 || written == 0) {
            error = platform::LastErrorText();
            return false;
        }
        done += written;
    }
    return true;
}

// The console behind `out`, or null when it is something else.
HANDLE ConsoleOf(std::FILE* out) {
    auto* const handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is what sends redirected output down the
    // stdio path.
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}
#endif

}  // namespace

void BufferStandardOutput() {
    // Before anything is written; the buffer is the runtime's own.
    std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{64} * 1024);
}

bool WriteWhole(std::FILE* out, const std::string& text, std::string& error) {
#ifdef _WIN32
    if (HANDLE console = ConsoleOf(out)) {
        // Whatever went through the stream before goes first.
        if (std::fflush(out) != 0) {
            error = ErrnoText(errno);
            return false;
        }
        return WriteToConsole(console, text, error);
    }
#endif
    // Cleared so that a value left by some earlier call is not reported as the reason for this
    // write.
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
    // Kept because the flush may change errno. The message uses errno as the flush left it, and
    // this value when that is 0.
    const int writeError = errno;
    const int flushed = std::fflush(out);
    // The error indicator is sticky: a failed earlier write to the same stream makes this call
    // fail too, even when its own text went through.
    if (written != text.size() || flushed != 0 || std::ferror(out) != 0) {
        error = ErrnoText(errno != 0 ? errno : writeError);
        return false;
    }
    return true;
}

#ifdef _WIN32
bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error) {
    const platform::WideString target = platform::PathToWide(path);
    if (target.empty()) {
        error = path.empty() ? "the path is empty" : "the path is not valid UTF-8";
        return false;
    }
    // A name of its own beside the target: the process id and a count make it one no other capture uses.
    static unsigned count = 0;
    platform::WideString temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string suffix = ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        temporary = target + platform::PathToWide(suffix);
        // CREATE_NEW refuses an existing file, so no other file is overwritten. Only that refusal
        // is worth another count; a different error, such as a missing folder, would come back
        // each time and ends the loop at once.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = platform::LastErrorText();
        return false;
    }
    bool written = true;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (std::size_t done = 0; written && done < text.size();) {
        // WriteFile takes a 32-bit count, so the length is cut to a piece before the cast: 2.5 MiB
        // goes as 1, 1 and 0.5 MiB.
        const auto bytes = static_cast<DWORD>(std::min(kPiece, text.size() - done));
        DWORD wrote = 0;
        written = WriteFile(file, text.data() + done, bytes, &wrote, nullptr) != 0 && wrote > 0;
        done += wrote;
    }
    written = written && FlushFileBuffers(file) != 0;
    // Fetched before CloseHandle, which may replace the thread's last error.
    if (!written) error = platform::LastErrorText();
    // The handle is closed after a failure too, but a failed close is reported only when nothing
    // failed before it. It also has to be closed before the rename: it was opened without sharing,
    // which would block the move.
    if (CloseHandle(file) == 0 && written) {
        error = platform::LastErrorText();
        written = false;
    }
    if (written &&
        MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = platform::LastErrorText();
        written = false;
    }
    // Comes last, when `error` is already set and the handle no longer holds the file.
    if (!written) DeleteFileW(temporary.c_str());
    return written;
}
#else
bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty()) {
        error = "the path is empty";
        return false;
    }
    std::string temporary = path + ".tmp-XXXXXX";
    // mkstemp writes the chosen name over the six X's in place, so `temporary` then holds the real
    // name that the rename and the unlink need. Being beside the target keeps both on one file
    // system, which rename requires.
    const int file = mkstemp(temporary.data());
    if (file < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // mkstemp makes the file for its owner only; a capture gets what any new file gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // file gets 0666 & ~022 = 0644.
    umask(mask);
    bool written = fchmod(file, 0666 & ~mask) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t wrote = write(file, text.data() + done, text.size() - done);
        // A signal arrived before any byte was written; `done` is unchanged and the same piece is
        // tried again.
        if (wrote < 0 && errno == EINTR) continue;
        written = wrote > 0;
        if (written) done += static_cast<std::size_t>(wrote);
    }
    written = written && fsync(file) == 0;
    // Saved before close and unlink, either of which may change errno.
    int number = written ? 0 : errno;
    if (close(file) != 0 && written) {
        number = errno;
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        number = errno;
        written = false;
    }
    if (!written) {
        error = ErrnoText(number);
        unlink(temporary.c_str());
    }
    return written;
}
#endif

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    // The error_code overload gives false instead of throwing when the files cannot be compared,
    // for example when neither exists.
    return std::filesystem::equivalent(std::filesystem::u8path(a), std::filesystem::u8path(b), ignored);
}

}  // namespace hollin::host
