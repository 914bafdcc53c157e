package com.korvex;

// The natives of the player's scene, camera, property, event, view, texture, world, particle
// and surface copies. Each takes the player handle first; Korv fills it in.
public class KorvUtil {
  private KorvBC target;

  public KorvUtil() {}

  public KorvUtil(KorvBC target) {
    this.target = target;
  }

  // Forwards to the object this instance was made for.
  public void sendMessage(String message) {
    if (target != null) target.sendMessage(message);
  }

  public static native boolean isLoaded(int player);

  public static native void stopBlitting(int player);

  public static native void resumeBlitting(int player);

  public static native void sendMessageImpl(int player, String message);

  // Declared for scaling motions, which the player does not offer: calls end in an
  // UnsatisfiedLinkError.
  public static native void scale(int player, int object, int axis, float factor, double duration, boolean flag, int event);

  public static native void stopScaling(int player, int object);

  public static native int getObjectReference(int player, String a1);

  public static native void rotate(int player, int a1, int a2, float a3, double a4, boolean a5, int a6);

  public static native void translate(int player, int a1, float a2, float a3, float a4, double a5, boolean a6, int a7);

  public static native void stopTranslation(int player, int a1);

  public static native void stopRotation(int player, int a1);

  public static native int getMouseOverNode(int player);

  public static native int getNodeProperty(int player, int a1, String a2);

  public static native int getEventProperty(int player, String a1, String a2);

  public static native int getSoundProperty(int player, String a1, String a2);

  public static native int getPropertyType(int player, int a1);

  public static native boolean isPropertyEditable(int player, int a1);

  public static native int getPropertyInteger(int player, int a1, int a2);

  public static native float getPropertyFloat(int player, int a1, int a2);

  public static native boolean getPropertyBoolean(int player, int a1, int a2);

  public static native String getPropertyString(int player, int a1, int a2);

  public static native void setPropertyInteger(int player, int a1, int a2);

  public static native void setPropertyFloat(int player, int a1, float a2);

  public static native void setPropertyBoolean(int player, int a1, boolean a2);

  public static native void setPropertyString(int player, int a1, String a2);

  public static native int getEventReference(int player, String a1);

  public static native void trigger(int player, int a1, boolean a2);

  public static native void activate(int player, int a1);

  public static native void deactivate(int player, int a1);

  public static native boolean isActive(int player, int a1);

  public static native int getCameraReference(int player, String a1);

  public static native void setActive(int player, int a1);

  public static native boolean isCameraActive(int player, int a1);

  public static native int getKorvWindowWidth(int player);

  public static native int getKorvWindowHeight(int player);

  public static native float getHorizontalFieldOfView(int player);

  public static native float getVerticalFieldOfView(int player);

  public static native float getNearPlane(int player);

  public static native float getFarPlane(int player);

  public static native int worldToWindowX(int player, float a1, float a2, float a3);

  public static native int worldToWindowY(int player, float a1, float a2, float a3);

  public static native int getNodeAtCoordinate(int player, int a1, int a2);

  public static native int getResourceReference(int player, String a1);

  public static native byte[] getResource(int player, int a1);

  public static native void showDocument(int player, String a1, String a2);

  public static native void replaceTextureColor(int player, int a1, com.korvex.world.RGB a2, com.korvex.world.RGB a3, int a4);

  public static native int getTextureReference(int player, String a1);

  public static native String getTextureName(int player, int a1);

  public static native int getTextureWidth(int player, int a1);

  public static native int getTextureHeight(int player, int a1);

  public static native int[] getTexture(int player, int a1);

  public static native void setTexture(int player, int a1, int[] a2);

  public static native void setBackground(int player, int a1, int a2);

  public static native int loadWorld(int player, String a1, String a2, String a3, int a4, com.korvex.math.Matrix4x4 a5);

  public static native int getWorldReference(int player, String a1);

  public static native boolean unloadWorld(int player, int a1);

  public static native boolean setWorldVisible(int player, int a1, boolean a2);

  public static native boolean isWorldVisible(int player, int a1);

  public static native String getWorldTextureName(int player, int a1, String a2);

  public static native String getWorldMaterialName(int player, int a1, String a2);

  public static native String getWorldSceneGraphName(int player, int a1, String a2);

  public static native String getWorldSoundName(int player, int a1, String a2);

  public static native String getWorldExpressionName(int player, int a1, String a2);

  public static native String getWorldTooltipName(int player, int a1, String a2);

  public static native String getWorldEventName(int player, int a1, String a2);

  public static native String getWorldActionName(int player, int a1, String a2);

  public static native String getWorldName(int player, int a1, String a2);

  public static native int getParticleSystemReference(int player, String a1);

  public static native void setParticleSystemActive(int player, int a1, boolean a2);

  public static native boolean isParticleSystemActive(int player, int a1);

  public static native void setParticleSystemTexture(int player, int a1, int a2);

  public static native int getParticleSystemTexture(int player, int a1);

  public static native void killParticleSystem(int player, int a1);

  public static native void setTextureSurface(int player, int a1, int a2, int a3, int a4, int a5, int a6, boolean a7, boolean a8, byte a9);

  public static native void setSurfaceTexture(int player, int a1, int a2, int a3, int a4, int a5, int a6, boolean a7, boolean a8);
}
