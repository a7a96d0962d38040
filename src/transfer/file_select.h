// The send request (what SEND, MAIL or the server asked to send) and the rules by which
// files are selected, opened, read and named. Each engine holds a request and a batch
// of matching files; used by SEND and MAIL, the send state machine and the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info_send.h"
#include "platform/files.h"
#include "protocol/encoding.h"

namespace brivet {

struct Engine;

// The remote name or mail address the command accepts, as the record holds it.
inline constexpr int kMaxAsName = 109;

struct SendRequest {
  // As typed: an optional directory part and a name pattern. While files are being sent,
  // the path of the current file (the directory part as typed and the found name).
  std::string file_spec;
  // SEND: the name for every file header instead of the file's own; MAIL: the address.
  std::string as_name;
  bool mail_mode = false;
  // A confined server request: matches that resolve (symbolic links followed) to a place
  // outside the current directory are left out of the batch, as if they were not there.
  bool inside_current_directory_only = false;
};

// Reads the open file for the encoder, 512 bytes at a time, and feeds the display's
// count of bytes read.
class SendFileReader : public ByteSource {
 public:
  int read(std::uint8_t* buffer, int max_bytes) override;
  int handle = -1;
  // The engine whose display counts the bytes read; set when a file is opened.
  Engine* owner = nullptr;
};

// How a send ended: every file went, the send failed, or a file was interrupted (which
// stays so even when the files after it went through).
enum class SendOutcome : std::uint8_t { kCompleted, kFailed, kInterrupted };

// What the receiver said of the whole-file check this side offered for the current file.
enum class CheckPromise : std::uint8_t {
  kNone,  // no offer made, or the receiver answered without a promise
  kPromised,
  // The attribute packet was taken by a NAK of the next packet, so its answer was lost:
  // the check is sent all the same, which a receiver that made no promise ignores.
  kUnknown,
};

// The files of the current batch: the ordinary, not hidden matches of the request in byte
// order of their names, taken by the first search; and how the batch has gone so far.
enum class HeaderAhead {
  kNone,      // none sent ahead, or it is to be sent again
  kSent,      // sent behind the end of file, nothing known of it yet
  kAwaited,   // the end of file was acknowledged; the header's answer is still to come
  kAccepted,  // its answer came with (or instead of) the end of file's
};

struct SendBatch {
  std::vector<FileMatch> matches;
  std::size_t next = 0;
  std::string directory_part;  // of file_spec, as typed
  // Of the open file; nothing when the file could not be looked at (its size and date
  // are then not announced).
  std::optional<FileStamp> stamp;
  SendFileReader reader;
  SendOutcome outcome = SendOutcome::kCompleted;
  CheckPromise check_promise = CheckPromise::kNone;
  // Files of this send the receiver took whole, with and without its whole-file check.
  int files_checked = 0;
  int files_unchecked = 0;
  // Inside a window the next file's header follows the end of file at once: what became of
  // the header sent that way, and whether the receiver has shown it drops such headers (a
  // peer that discards what arrived while it answers), so that none is sent ahead again.
  HeaderAhead header_ahead = HeaderAhead::kNone;
  bool header_ahead_dropped = false;
  // The header went ahead for a file that is then not sent (the batch was cancelled or the
  // file could not be opened): once it is answered, that file is ended as discarded.
  std::string header_without_file;
};

// The directory part of a file pattern: up to and including its last "\" or "/".
std::string_view directory_part_of(std::string_view pattern);
// Searches for the request's files; false when none matches.
bool find_first_file(Engine& engine);
// Opens the first match (after the Send-Init exchange); false when it cannot be opened.
bool open_first_file(Engine& engine);
// Unless the batch was cancelled (interrupt key "Z"): ends the statistics of the file
// just sent, opens the next match and starts its statistics. False when the batch is over.
bool open_next_file(Engine& engine);
bool send_file_is_open(Engine& engine);
void close_send_file(Engine& engine);

// The name the file header carries: the file's own, or `as_name` (not for MAIL).
std::string_view header_name(Engine& engine);
// What the display's file-name field shows: the local path, then the remote name or
// the address.
std::string displayed_name(Engine& engine);

}  // namespace brivet
