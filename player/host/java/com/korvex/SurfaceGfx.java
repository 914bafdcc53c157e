package com.korvex;

// The natives of off-screen drawing surfaces and their contexts; the player handle first.
public class SurfaceGfx {
  private SurfaceGfx() {}

  public static native int addSurface(int player, int a1, int a2);

  public static native void delSurface(int player, int a1);

  public static native boolean setContent(int player, int a1, int a2, int a3, int[] a4);

  public static native int[] getContent(int player, int a1);

  public static native int getGraphics(int player, int a1);

  public static native int delGraphics(int player, int a1);

  public static native void setColor(int player, int a1, int a2, int a3, int a4);

  public static native void setFont(int player, int a1, String a2, int a3, int a4);

  public static native void drawLine(int player, int a1, int a2, int a3, int a4, int a5);

  public static native void drawPolyline(int player, int a1, int[] a2, int[] a3, int a4);

  public static native void drawRect(int player, int a1, int a2, int a3, int a4, int a5);

  public static native void fillRect(int player, int a1, int a2, int a3, int a4, int a5);

  public static native void drawString(int player, int a1, String a2, int a3, int a4);

  public static native boolean drawImage(int player, int a1, int a2, int a3, int a4);

  public static native void clipRect(int player, int a1, int a2, int a3, int a4, int a5);

  public static native void setClip(int player, int a1, int a2, int a3, int a4, int a5);
}
