package com.korvex.device;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.world.Node;
import com.korvex.world.Sprite;

// The mouse as the scene sees it: position, buttons and the object under it.
public class MouseDevice {
  public static final int NONE = 0;
  public static final int RIGHT = 1;
  public static final int LEFT = 2;
  public static final Sprite DEFAULT_CURSOR = null;

  private int device;
  private final MouseData data = new MouseData();

  public MouseDevice() {
    device = Device.getMouseDeviceReference(Korv.getKorv());
  }

  private MouseData read() {
    Device.getMouseData(Korv.getKorv(), device, data);
    return data;
  }

  public int getX() {
    return read().x;
  }

  public int getY() {
    return read().y;
  }

  public int getButtonStatus() {
    return read().status;
  }

  public Node getMouseOverNode() {
    return Node.refToNode(KorvUtil.getMouseOverNode(Korv.getKorv()));
  }

  public void setCursor(Sprite sprite) {
    Sprite.setCursor(sprite == null ? 0 : sprite.getReference());
  }

  // Ends the device now rather than when it is collected.
  public synchronized void release() {
    if (device != 0 && Korv.isLoaded()) Device.delMouseDeviceReference(Korv.getKorv(), device);
    device = 0;
  }
}
