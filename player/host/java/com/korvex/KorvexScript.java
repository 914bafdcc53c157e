package com.korvex;

// What a page's Java start-up class implements: told when the player ends.
public interface KorvexScript {
  void korvexDestroy();
}
