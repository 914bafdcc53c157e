// The module WebKit loads into each web process of plenar-host's pages. It gives the
// page's script one native function, __kvxMember(op, control, name, args), that asks
// plenar-host over its private socket and waits for the answer, so that a control
// OBJECT's members answer synchronously as script expects. The page's side (which
// properties and methods an OBJECT gets) is the layout script's.
//
// Each new document of a main frame first asks the host for its token; only a document
// given one gets the function, which carries its page id and token in every request.
// Neither is reachable from script: a page the document navigates to, a popup or a frame
// of another origin cannot ask in its name.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/member_request.h"

// Last: WebKit's headers pull in X11's macros.
#include <webkit2/webkit-web-extension.h>

namespace platform::web {
namespace {

std::string g_socket_path;
int g_socket = -1;

// What a document's function asks with.
struct DocumentKey {
  uint64_t page = 0;
  DocumentToken token{};
};

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Connect() {
  if (g_socket >= 0) return true;
  if (g_socket_path.empty()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (g_socket_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, g_socket_path.c_str(), g_socket_path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  g_socket = fd;
  return true;
}

// One round trip; a broken connection is an error the page sees, and the next request
// connects anew.
MemberAnswer Ask(const MemberRequest& request) {
  MemberAnswer answer{false, "plenar-host does not answer"};
  const std::vector<uint8_t> body = EncodeRequest(request);
  if (body.size() > kMaxFrameBytes) return {false, "request too large"};
  uint8_t prefix[4];
  std::vector<uint8_t> reply;
  bool ok = Connect() && WriteAll(g_socket, Frame(body)) && ReadAll(g_socket, prefix, 4);
  if (ok) {
    const auto size = FrameLength(prefix);
    ok = size.has_value();
    if (ok) {
      reply.resize(*size);
      ok = ReadAll(g_socket, reply.data(), reply.size()) &&
           DecodeAnswer(reply.data(), reply.size(), &answer);
    }
  }
  if (!ok && g_socket >= 0) {
    close(g_socket);
    g_socket = -1;
  }
  return answer;
}

// __kvxMember(op, control, name, args): "v" and the value as JSON, or "e" and the error.
JSCValue* Member(GPtrArray* values, gpointer data) {
  const auto* key = static_cast<const DocumentKey*>(data);
  JSCContext* js = jsc_context_get_current();
  const auto fail = [js](const char* text) {
    return jsc_value_new_string(js, (std::string("e") + text).c_str());
  };
  if (values->len != 4) return fail("bad arguments");
  auto* op = static_cast<JSCValue*>(g_ptr_array_index(values, 0));
  auto* control = static_cast<JSCValue*>(g_ptr_array_index(values, 1));
  auto* name = static_cast<JSCValue*>(g_ptr_array_index(values, 2));
  auto* args = static_cast<JSCValue*>(g_ptr_array_index(values, 3));
  if (!jsc_value_is_number(op) || !jsc_value_is_number(control) || !jsc_value_is_string(name) ||
      !jsc_value_is_array(args))
    return fail("bad arguments");
  MemberRequest request;
  request.page = key->page;
  request.token = key->token;
  const int32_t op_value = jsc_value_to_int32(op);
  // A document's token is asked for by the extension alone.
  if (op_value < 0 || op_value > static_cast<int32_t>(MemberOp::kLayout) ||
      op_value == static_cast<int32_t>(MemberOp::kOpen))
    return fail("bad op");
  request.op = static_cast<MemberOp>(op_value);
  const double index = jsc_value_to_double(control);
  if (!(index >= 0 && index < 4294967296.0)) return fail("bad control");
  request.control = static_cast<uint32_t>(index);
  char* text = jsc_value_to_string(name);
  request.name = text ? text : "";
  g_free(text);
  if (request.name.size() > kMaxMemberName) return fail("name too long");
  JSCValue* length = jsc_value_object_get_property(args, "length");
  const int32_t count = jsc_value_to_int32(length);
  g_object_unref(length);
  if (count < 0 || count > static_cast<int32_t>(kMaxMemberArgs)) return fail("too many arguments");
  for (int32_t i = 0; i < count; ++i) {
    JSCValue* arg = jsc_value_object_get_property_at_index(args, static_cast<unsigned>(i));
    if (jsc_value_is_null(arg) || jsc_value_is_undefined(arg)) {
      request.args.emplace_back();
    } else {
      char* value = jsc_value_to_string(arg);
      request.args.emplace_back(value ? value : "");
      g_free(value);
    }
    g_object_unref(arg);
  }
  const MemberAnswer answer = Ask(request);
  return jsc_value_new_string(js, ((answer.ok ? "v" : "e") + answer.text).c_str());
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // Asked before any of the document's own script runs.
  MemberRequest open;
  open.op = MemberOp::kOpen;
  open.page = webkit_web_page_get_id(page);
  const MemberAnswer answer = Ask(open);
  auto key = std::make_unique<DocumentKey>();
  key->page = open.page;
  if (!answer.ok || !ParseToken(answer.text, &key->token)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(
      js, "__kvxMember", G_CALLBACK(Member), key.release(),
      +[](gpointer data) { delete static_cast<DocumentKey*>(data); }, JSC_TYPE_VALUE);
  jsc_context_set_value(js, "__kvxMember", function);
  g_object_unref(function);
  g_object_unref(js);
}

}  // namespace
}  // namespace platform::web

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
  if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
    platform::web::g_socket_path = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(platform::web::OnWindowObjectCleared), nullptr);
}
