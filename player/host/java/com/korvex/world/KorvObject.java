package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.math.Vector3;
import java.awt.Color;

// A mesh object of the scene.
public class KorvObject extends Node {
  public static final int AA_DEFAULT = 0;
  public static final int AA_IGNORE = 1;

  KorvObject(int reference) {
    super(reference);
  }

  public KorvObject(String name) {
    super(find(name, "The KorvObject "));
  }

  public int getMaterialCount() {
    return NodeUtil.getMaterialCount(Korv.getKorv(), reference);
  }

  public Material getMaterialAt(int i) {
    final MaterialData data = new MaterialData();
    if (!NodeUtil.getMaterialAt(Korv.getKorv(), reference, i, data))
      throw new IndexOutOfBoundsException("The index " + i + " is out of range");
    return new Material(data);
  }

  public void setMaterialAt(int i, Material material, boolean withChildren) {
    if (!NodeUtil.setMaterialAt(Korv.getKorv(), reference, i, material.getData(), withChildren,
            false, (byte) 1))
      throw new IndexOutOfBoundsException("The index " + i + " is out of range");
  }

  public void setMaterialAt(int i, Material material) {
    setMaterialAt(i, material, false);
  }

  public void replaceTextureColor(RGB from, RGB to, boolean withChildren, int tolerance) {
    NodeUtil.replaceTextureColor(Korv.getKorv(), reference, from, to, withChildren, tolerance);
  }

  public void replaceTextureColor(Color from, Color to, boolean withChildren, int tolerance) {
    replaceTextureColor(new RGB(from), new RGB(to), withChildren, tolerance);
  }

  public Vector3 getMinVertexPosition() {
    final Vector3 v = new Vector3();
    NodeUtil.getMinVertexPosition(Korv.getKorv(), reference, v);
    return v;
  }

  public Vector3 getMaxVertexPosition() {
    final Vector3 v = new Vector3();
    NodeUtil.getMaxVertexPosition(Korv.getKorv(), reference, v);
    return v;
  }

  public void setInteractivityFeedbackStatus(int status) {
    NodeUtil.setInteractivityFeedbackStatus(Korv.getKorv(), reference, status == AA_IGNORE);
  }
}
