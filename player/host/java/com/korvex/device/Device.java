package com.korvex.device;

// The natives of mouse devices; the player handle first.
public class Device {
  private Device() {}

  public static native int getMouseDeviceReference(int player);

  public static native int delMouseDeviceReference(int player, int a1);

  public static native void getMouseData(int player, int a1, com.korvex.device.MouseData a2);
}
