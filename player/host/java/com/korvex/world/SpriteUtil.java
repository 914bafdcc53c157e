package com.korvex.world;

// The natives of sprites and the cursor; the player handle first.
public class SpriteUtil {
  private SpriteUtil() {}

  public static native int getSpriteReference(int player, String a1);

  public static native void setCursor(int player, int a1);
}
