package com.korvex;

// What takes a page's messages to the host.
public interface KorvBC {
  void sendMessage(String message);
}
