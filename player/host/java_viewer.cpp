#include "player/host/java_viewer.h"

namespace plenar {

CJavaViewer::CJavaViewer(CFrameTimer* timer, CWindowHookRegistry* hooks)
    : CWindowViewer(timer, hooks) {
  CreateEngine();
}

CJavaViewer::~CJavaViewer() {
  ReleaseJava();
  // The engine calls back into the player while it goes, so it goes while the player is
  // still whole.
  engine_.reset();
}

void CJavaViewer::ReleaseJava() {
  DeleteLoader();
  StopEngineThread();
}

void CJavaViewer::SetStandardCursor(int kind) {
  PostHostMessage(kMsgStandardCursor, mouse_moved_, kind);
}

void CJavaViewer::SetCustomCursor(int32_t id) {
  PostHostMessage(kMsgImageCursor, mouse_moved_, id);
}

void CJavaViewer::ShowDocument(const char* url, const char* target) {
  PostHostMessageWithTexts(kMsgShowDocument, url, target);
}

void CJavaViewer::OpenObjectUrl(const char* url) {
  PostHostMessageWithText(kMsgOpenObject, 0, url);
}

void CJavaViewer::ShowDocumentTop(const char* url) {
  PostHostMessageWithTexts(kMsgShowDocument, url, "_top");
}

void CJavaViewer::DownloadUrl(const char* url) { PostHostMessageWithText(kMsgDownload, 0, url); }

void CJavaViewer::PostStartRequest() { PostRequest(kRequestStart); }

void CJavaViewer::NotifyLoadFinished() { PostHostMessage(kMsgLoadFinished, 0, 0); }

void CJavaViewer::NotifyLoadAborted() { PostHostMessage(kMsgLoadAborted, 0, 0); }

void CJavaViewer::SendMessageToHost(const char* text) {
  PostHostMessageWithText(kMsgSendMessage, 0, text);
}

void CJavaViewer::NotifySceneLoaded() { PostHostMessage(kMsgSceneLoaded, 0, 0); }

void CJavaViewer::ShowStatusText(const char* text) {
  PostHostMessageWithText(kMsgStatusText, 0, text);
}

void CJavaViewer::ShowUpgradePage() { PostHostMessage(kMsgUpgradePage, 0, 0); }

void CJavaViewer::RequestReload() { PostHostMessage(kMsgReload, 0, 0); }

void CJavaViewer::ShowContextMenu() { PostHostMessage(kMsgBuiltInNavigation, 0, 0); }

bool CJavaViewer::StartJava(const char*) { return false; }

}  // namespace plenar
