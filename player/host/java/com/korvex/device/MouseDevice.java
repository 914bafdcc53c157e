package com.korvex.device;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.world.Node;
import com.korvex.world.Sprite;
import java.lang.ref.Cleaner;

// The mouse as the scene sees it: position, buttons and the object under it.
public class MouseDevice {
  public static final int NONE = 0;
  public static final int RIGHT = 1;
  public static final int LEFT = 2;
  public static final Sprite DEFAULT_CURSOR = null;

  // Its thread is the player's, made by the player's code: the runtime's own cleaner thread
  // would outlive the player.
  private static final Cleaner CLEANER = Cleaner.create(task -> new Thread(task, "Korvex cleaner"));

  private final int device;
  private final Cleaner.Cleanable end;
  private final MouseData data = new MouseData();

  public MouseDevice() {
    final int player = Korv.getKorv();
    final int made = Device.getMouseDeviceReference(player);
    device = made;
    // The action holds the numbers only: holding the device would keep it alive.
    end = CLEANER.register(this, () -> {
      try {
        Device.delMouseDeviceReference(player, made);
      } catch (RuntimeException gone) {
        // The player ended first, and its devices with it.
      }
    });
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

  // Ends the device now rather than when it is collected; once only.
  public void release() {
    end.clean();
  }
}
