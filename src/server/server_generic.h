// The server's answers: the generic (G) services, the host command (C), the text replies
// sent as a file for the client's screen, and the acknowledgements and error packets
// that carry short answers. Used by the server loop.
#pragma once

#include <string>
#include <string_view>

#include "platform/children.h"
#include "server/server.h"

namespace brivet {

struct Engine;

// The decoded G request in the packet buffer.
ServerNext serve_generic(Engine& engine);
// The decoded C request in the packet buffer: a command line for the command processor.
ServerNext serve_host_command(Engine& engine);

// An acknowledgement carrying the text (encoded), with the type-1 check and the request's
// sequence number.
void answer_with_text(Engine& engine, std::string_view text);
// An error packet with the type-1 check and the request's sequence number.
void answer_with_error(Engine& engine, std::string_view text);

// Sends the file as text for the client's screen (file headers of type X).
// `inside_only`: matches leading outside the current directory are skipped (a confined TYPE).
void send_text_reply(Engine& engine, const std::string& path, bool inside_only = false);

// Runs a child program of the server: the terminal in its normal mode meanwhile, its input
// from nowhere. False when it could not be started.
bool run_server_child(Engine& engine, ChildRequest request);
// The command processor that runs HOST requests: $SHELL, else /bin/sh.
std::string server_command_processor();

}  // namespace brivet
