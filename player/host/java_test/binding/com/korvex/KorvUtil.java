package com.korvex;

// The natives of KorvUtil that are bound so far, as the binding's tests define them.
public class KorvUtil {
  public static native boolean isLoaded(int player);

  static native void stopBlitting(int player);

  static native void resumeBlitting(int player);

  static native void sendMessageImpl(int player, String message);
}
