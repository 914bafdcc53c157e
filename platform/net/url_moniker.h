// URL monikers and bind contexts over the transfer engine: what a control calls to download
// asynchronously and what a container's bind host builds on.
//
// Binding a URL moniker to storage (IID_IStream) starts a transfer and answers
// MK_S_ASYNCHRONOUS. The bind status callback registered on the bind context then hears,
// on the thread that bound, from that thread's window queue: OnStartBinding (before
// BindToStorage returns), OnDataAvailable with a stream that reads what has arrived
// (S_OK with what there is, E_PENDING while waiting, S_FALSE at the end), and OnStopBinding
// once. Only E_ABORT from OnDataAvailable stops the transfer; IBinding::Abort does too. A
// transfer that fails (a transport error, a status of 400 and above) ends with a failing
// OnStopBinding and without a last-data notification; the failed body is never readable.
// A URL that cannot be bound at all (another scheme than file, http, https; a missing file)
// fails BindToStorage itself, and the callback hears nothing.
#pragma once

#include <string>

#include "platform/com/bind.h"
#include "platform/com/unknown.h"
#include "platform/net/transfer.h"

namespace platform::net {

using com::DWORD;
using com::HRESULT;
using com::IBindCtx;
using com::IBindHost;
using com::IBindStatusCallback;
using com::IMoniker;
using com::OLECHAR;

// A moniker for url, resolved against base's display name when base is given. Without a
// base an absolute path ("/srv/a.kvx") becomes its file URL. E_POINTER for a null out,
// E_INVALIDARG for a null or empty url; S_OK and one reference otherwise.
HRESULT CreateURLMoniker(IMoniker* base, const OLECHAR* url, IMoniker** out);

// An empty bind context (reserved must be 0). S_OK and one reference, E_POINTER for null.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out);

// Registers the callback that bindings on this context report to, handing the one it
// replaces to *previous (with a reference) when asked. E_INVALIDARG for a null context or
// callback.
HRESULT RegisterBindStatusCallback(IBindCtx* context, IBindStatusCallback* callback,
                                   IBindStatusCallback** previous, DWORD reserved);
// Removes the callback if it is the registered one; E_INVALIDARG otherwise.
HRESULT RevokeBindStatusCallback(IBindCtx* context, IBindStatusCallback* callback);

// PARSE_URL_FROM_PATH: an absolute path becomes its file URL (a URL stays as it is);
// PARSE_PATH_FROM_URL: a file URL becomes its path. The result with its terminating 0 goes
// into out (out_size characters); *out_length is its length without the 0, or on
// E_POINTER the size needed. Other actions answer INET_E_DEFAULT_ACTION; a text that does
// not fit the action E_INVALIDARG.
HRESULT CoInternetParseUrl(const OLECHAR* url, DWORD action, DWORD flags, OLECHAR* out,
                           DWORD out_size, DWORD* out_length, DWORD reserved);

// A container's bind host for a page at page_url (UTF-8): CreateMoniker resolves names
// against the page, MonikerBindToStorage refuses what PageMayReach refuses with
// E_ACCESSDENIED (before the target is looked at), registers the callback on the context
// and binds.
com::ComPtr<IBindHost> CreatePageBindHost(const std::string& page_url);

// A bind context that holds an object under this key binds without following redirects: a
// redirect ends the binding as failed, and its target is never asked for.
inline constexpr char16_t kBindNoRedirectsKey[] = u"platform.net.NoRedirects";

// Options for the transfers of every URL moniker this copy of the layer binds afterwards
// (tests trust their loopback server's certificate this way).
void SetDefaultTransferOptions(const TransferOptions& options);

// The HRESULT that OnStopBinding reports for a transfer's result.
HRESULT HresultOfTransfer(const TransferResult& result);

}  // namespace platform::net
