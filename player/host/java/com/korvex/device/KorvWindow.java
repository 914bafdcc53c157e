package com.korvex.device;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.world.Node;
import java.awt.Dimension;
import java.awt.Point;

// The player's window: what is drawn where.
public class KorvWindow {
  private static final KorvWindow INSTANCE = new KorvWindow();

  private KorvWindow() {}

  public static KorvWindow getReference() {
    return INSTANCE;
  }

  public Node getNodeAtCoordinate(int x, int y) {
    return Node.refToNode(KorvUtil.getNodeAtCoordinate(Korv.getKorv(), x, y));
  }

  public Point worldToWindow(float x, float y, float z) {
    return Korv.worldToWindow(x, y, z);
  }

  public Dimension getKorvWindowDimension() {
    return Korv.getKorvWindowDimension();
  }
}
