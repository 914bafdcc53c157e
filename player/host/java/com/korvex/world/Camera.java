package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;

// A camera of the scene.
public class Camera extends Node {
  Camera(int reference) {
    super(reference);
  }

  public Camera(String name) {
    super(findCamera(name));
  }

  private static int findCamera(String name) {
    final int r = KorvUtil.getCameraReference(Korv.getKorv(), name);
    if (r == 0) throw new NameNotFoundException("The camera \"" + name + "\" could not be found");
    return r;
  }

  public void setAsActive() {
    KorvUtil.setActive(Korv.getKorv(), reference);
  }

  public boolean isActive() {
    return KorvUtil.isCameraActive(Korv.getKorv(), reference);
  }

  public static float getNearPlane() {
    return KorvUtil.getNearPlane(Korv.getKorv());
  }

  public static float getFarPlane() {
    return KorvUtil.getFarPlane(Korv.getKorv());
  }

  public static float getHorizontalFieldOfView() {
    return KorvUtil.getHorizontalFieldOfView(Korv.getKorv());
  }

  public static float getVerticalFieldOfView() {
    return KorvUtil.getVerticalFieldOfView(Korv.getKorv());
  }
}
