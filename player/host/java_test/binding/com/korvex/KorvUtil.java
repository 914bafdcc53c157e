package com.korvex;

// The natives of KorvUtil, as the binding's tests define them: registration needs each one.
public class KorvUtil {
  public static native boolean isLoaded(int a0);

  static native void stopBlitting(int a0);

  static native void resumeBlitting(int a0);

  static native void sendMessageImpl(int a0, String a1);

  static native int getObjectReference(int a0, String a1);

  static native void rotate(int a0, int a1, int a2, float a3, double a4, boolean a5, int a6);

  static native void translate(int a0, int a1, float a2, float a3, float a4, double a5, boolean a6, int a7);

  static native void stopTranslation(int a0, int a1);

  static native void stopRotation(int a0, int a1);

  static native int getMouseOverNode(int a0);

  static native int getNodeProperty(int a0, int a1, String a2);

  static native int getEventProperty(int a0, String a1, String a2);

  static native int getSoundProperty(int a0, String a1, String a2);

  static native int getPropertyType(int a0, int a1);

  static native boolean isPropertyEditable(int a0, int a1);

  static native int getPropertyInteger(int a0, int a1, int a2);

  static native float getPropertyFloat(int a0, int a1, int a2);

  static native boolean getPropertyBoolean(int a0, int a1, int a2);

  static native String getPropertyString(int a0, int a1, int a2);

  static native void setPropertyInteger(int a0, int a1, int a2);

  static native void setPropertyFloat(int a0, int a1, float a2);

  static native void setPropertyBoolean(int a0, int a1, boolean a2);

  static native void setPropertyString(int a0, int a1, String a2);

  static native int getEventReference(int a0, String a1);

  static native void trigger(int a0, int a1, boolean a2);

  static native void activate(int a0, int a1);

  static native void deactivate(int a0, int a1);

  static native boolean isActive(int a0, int a1);

  static native int getCameraReference(int a0, String a1);

  static native void setActive(int a0, int a1);

  static native boolean isCameraActive(int a0, int a1);

  static native int getKorvWindowWidth(int a0);

  static native int getKorvWindowHeight(int a0);

  static native float getHorizontalFieldOfView(int a0);

  static native float getVerticalFieldOfView(int a0);

  static native float getNearPlane(int a0);

  static native float getFarPlane(int a0);

  static native int worldToWindowX(int a0, float a1, float a2, float a3);

  static native int worldToWindowY(int a0, float a1, float a2, float a3);

  static native int getNodeAtCoordinate(int a0, int a1, int a2);

  static native int getResourceReference(int a0, String a1);

  static native byte[] getResource(int a0, int a1);

  static native void showDocument(int a0, String a1, String a2);

  static native void replaceTextureColor(int a0, int a1, com.korvex.world.RGB a2, com.korvex.world.RGB a3, int a4);

  static native int getTextureReference(int a0, String a1);

  static native String getTextureName(int a0, int a1);

  static native int getTextureWidth(int a0, int a1);

  static native int getTextureHeight(int a0, int a1);

  static native int[] getTexture(int a0, int a1);

  static native void setTexture(int a0, int a1, int[] a2);

  static native void setBackground(int a0, int a1, int a2);

  static native int getParticleSystemReference(int a0, String a1);

  static native void setParticleSystemActive(int a0, int a1, boolean a2);

  static native boolean isParticleSystemActive(int a0, int a1);

  static native void setParticleSystemTexture(int a0, int a1, int a2);

  static native int getParticleSystemTexture(int a0, int a1);

  static native void killParticleSystem(int a0, int a1);

  static native int loadWorld(int a0, String a1, String a2, String a3, int a4, com.korvex.math.Matrix4x4 a5);

  static native int getWorldReference(int a0, String a1);

  static native boolean unloadWorld(int a0, int a1);

  static native boolean setWorldVisible(int a0, int a1, boolean a2);

  static native boolean isWorldVisible(int a0, int a1);

  static native String getWorldTextureName(int a0, int a1, String a2);

  static native String getWorldMaterialName(int a0, int a1, String a2);

  static native String getWorldSceneGraphName(int a0, int a1, String a2);

  static native String getWorldSoundName(int a0, int a1, String a2);

  static native String getWorldExpressionName(int a0, int a1, String a2);

  static native String getWorldTooltipName(int a0, int a1, String a2);

  static native String getWorldEventName(int a0, int a1, String a2);

  static native String getWorldActionName(int a0, int a1, String a2);

  static native String getWorldName(int a0, int a1, String a2);

  static native void setTextureSurface(int a0, int a1, int a2, int a3, int a4, int a5, int a6, boolean a7, boolean a8, byte a9);

  static native void setSurfaceTexture(int a0, int a1, int a2, int a3, int a4, int a5, int a6, boolean a7, boolean a8);
}
