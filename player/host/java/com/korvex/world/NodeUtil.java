package com.korvex.world;

// The natives of scene objects, their materials and the tooltips; the player handle first.
public class NodeUtil {
  private NodeUtil() {}

  public static native int getFirstNode(int player);

  public static native int getParent(int player, int a1);

  public static native int getNextSibling(int player, int a1);

  public static native int getFirstChild(int player, int a1);

  public static native int getChildCount(int player, int a1);

  public static native int getChildAt(int player, int a1, int a2);

  public static native int getType(int player, int a1);

  public static native String getName(int player, int a1);

  public static native void setName(int player, int a1, String a2);

  public static native void addChildToRoot(int player, int a1);

  public static native void addChild(int player, int a1, int a2);

  public static native void disconnect(int player, int a1);

  public static native boolean isVisible(int player, int a1);

  public static native void setVisible(int player, int a1, boolean a2);

  public static native boolean isBBVisible(int player, int a1);

  public static native void setBBVisible(int player, int a1, boolean a2);

  public static native void setInteractivityFeedbackStatus(int player, int a1, boolean a2);

  public static native void getMinVertexPosition(int player, int a1, com.korvex.math.Vector3 a2);

  public static native void getMaxVertexPosition(int player, int a1, com.korvex.math.Vector3 a2);

  public static native void getNodePosition(int player, int a1, com.korvex.math.Vector3 a2, short a3);

  public static native void setNodePosition(int player, int a1, com.korvex.math.Vector3 a2, short a3);

  public static native void getNodeTransform(int player, int a1, com.korvex.math.Matrix4x4 a2, short a3);

  public static native void getNodeOrientation(int player, int a1, com.korvex.math.Matrix4x4 a2, short a3);

  public static native void setNodeTransform(int player, int a1, com.korvex.math.Matrix4x4 a2, short a3);

  public static native void setNodeOrientation(int player, int a1, com.korvex.math.Matrix4x4 a2, short a3);

  public static native void worldToNode(int player, int a1, com.korvex.math.Matrix4x4 a2);

  public static native void nodeToWorld(int player, int a1, com.korvex.math.Matrix4x4 a2);

  public static native int getMaterialCount(int player, int a1);

  public static native boolean getMaterialAt(int player, int a1, int a2, com.korvex.world.MaterialData a3);

  public static native boolean setMaterialAt(int player, int a1, int a2, com.korvex.world.MaterialData a3, boolean a4, boolean a5, byte a6);

  public static native String getMaterialName(int player, int a1);

  public static native int getMaterialIndex(int player, String a1);

  public static native void replaceTextureColor(int player, int a1, com.korvex.world.RGB a2, com.korvex.world.RGB a3, boolean a4, int a5);

  public static native int getTooltip(int player, String a1);

  public static native void getTTFixedPos(int player, int a1, com.korvex.math.Vector2 a2);

  public static native void setTTFixedPos(int player, int a1, com.korvex.math.Vector2 a2);

  public static native int getTTFirstTarget(int player, int a1);

  public static native int getTTNextTarget(int player, int a1, int a2);

  public static native void addTTTarget(int player, int a1, int a2);

  public static native void removeTTTarget(int player, int a1, int a2);

  public static native boolean isTrackCursor(int player, int a1);

  public static native void setTrackCursor(int player, int a1, boolean a2);

  public static native int getTTTextureReference(int player, int a1);

  public static native boolean isTTActive(int player, int a1);

  public static native void setTTActive(int player, int a1, boolean a2);
}
