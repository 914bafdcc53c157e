package com.korvex.device;

// A mouse device's state: position in the window and button status.
public class MouseData {
  public int x;
  public int y;
  public short status;
}
