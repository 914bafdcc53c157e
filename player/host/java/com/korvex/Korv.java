package com.korvex;

import java.awt.Dimension;
import java.awt.Image;
import java.awt.Point;
import java.awt.Toolkit;
import java.util.concurrent.atomic.AtomicInteger;

// The page's way to its player: the player handle, set once by the main object, and static
// forms of the natives with that handle filled in.
public class Korv implements KorvBC {
  public static final int BACKGROUND_TILED = 0;
  public static final int BACKGROUND_STRETCHED = 1;

  // Read and changed without a lock: page threads read it, and an ended player's threads
  // are suspended wherever they are, so the player must never wait on anything they hold.
  private static final AtomicInteger PEER = new AtomicInteger();

  public static int getKorv() {
    final int handle = PEER.get();
    if (handle == 0) throw new IllegalStateException("No Korvex player is bound");
    return handle;
  }

  public static void setKorv(int handle) {
    if (!PEER.compareAndSet(0, handle) && PEER.get() != handle)
      throw new IllegalStateException("Another player is bound");
  }

  public static void resetKorv(int handle) {
    if (!PEER.compareAndSet(handle, 0) && PEER.get() != 0)
      throw new IllegalStateException("Another player is bound");
  }

  public static boolean isLoaded() {
    final int handle = PEER.get();
    return handle != 0 && KorvUtil.isLoaded(handle);
  }

  public static KorvUtil getCU() {
    return new KorvUtil(new Korv());
  }

  public void sendMessage(String message) {
    KorvUtil.sendMessageImpl(getKorv(), message);
  }

  public static void sendMessageToHost(String message) {
    KorvUtil.sendMessageImpl(getKorv(), message);
  }

  public static void showDocument(String url) {
    showDocument(url, "_self");
  }

  public static void showDocument(String url, String target) {
    KorvUtil.showDocument(getKorv(), url, target);
  }

  public static void stopBlitting() {
    KorvUtil.stopBlitting(getKorv());
  }

  public static void resumeBlitting() {
    KorvUtil.resumeBlitting(getKorv());
  }

  public static int getObjectReference(String name) {
    return KorvUtil.getObjectReference(getKorv(), name);
  }

  public static int getCameraReference(String name) {
    return KorvUtil.getCameraReference(getKorv(), name);
  }

  public static int getEventReference(String name) {
    return KorvUtil.getEventReference(getKorv(), name);
  }

  public static int getTextureReference(String name) {
    return KorvUtil.getTextureReference(getKorv(), name);
  }

  public static int getResourceReference(String name) {
    return KorvUtil.getResourceReference(getKorv(), name);
  }

  public static int getParticleSystemReference(String name) {
    return KorvUtil.getParticleSystemReference(getKorv(), name);
  }

  public static int getWorldReference(String name) {
    return KorvUtil.getWorldReference(getKorv(), name);
  }

  public static int getMouseOverNode() {
    return KorvUtil.getMouseOverNode(getKorv());
  }

  public static void rotate(int object, int axis, float angle, double duration, boolean flag, int event) {
    KorvUtil.rotate(getKorv(), object, axis, angle, duration, flag, event);
  }

  public static void translate(int object, float x, float y, float z, double duration, boolean flag, int event) {
    KorvUtil.translate(getKorv(), object, x, y, z, duration, flag, event);
  }

  public static void scale(int object, int axis, float factor, double duration, boolean flag, int event) {
    KorvUtil.scale(getKorv(), object, axis, factor, duration, flag, event);
  }

  public static void stopRotation(int object) {
    KorvUtil.stopRotation(getKorv(), object);
  }

  public static void stopTranslation(int object) {
    KorvUtil.stopTranslation(getKorv(), object);
  }

  public static void stopScaling(int object) {
    KorvUtil.stopScaling(getKorv(), object);
  }

  public static Point worldToWindow(float x, float y, float z) {
    final int p = getKorv();
    return new Point(KorvUtil.worldToWindowX(p, x, y, z), KorvUtil.worldToWindowY(p, x, y, z));
  }

  public static Dimension getKorvWindowDimension() {
    final int p = getKorv();
    return new Dimension(KorvUtil.getKorvWindowWidth(p), KorvUtil.getKorvWindowHeight(p));
  }

  // A new image on a drawing surface of the player.
  public static TextureImage createImage(int width, int height) {
    return new TextureImage(width, height);
  }

  // A copy of another image on a drawing surface, once that image has loaded.
  public static TextureImage createImage(Image image) {
    return new TextureImage(image);
  }

  // The embedded file of that name decoded as an image (GIF, JPEG or PNG); null when there
  // is no such file or it holds no image.
  public static TextureImage getImage(String name) {
    final int p = getKorv();
    final int resource = KorvUtil.getResourceReference(p, name);
    if (resource == 0) return null;
    final Image decoded = Toolkit.getDefaultToolkit().createImage(KorvUtil.getResource(p, resource));
    if (!new ImageWaiter().waitFor(decoded)) return null;
    return new TextureImage(decoded);
  }

  // The texture's pixels into the image, from its top-left corner on.
  public static void getTextureImage(int texture, TextureImage image) {
    KorvUtil.setSurfaceTexture(getKorv(), image.surface, texture, 0, 0, 0, 0, false, false);
  }

  // The image's pixels into the texture, from its top-left corner on; the scene redraws.
  public static void setTextureImage(int texture, TextureImage image) {
    KorvUtil.setTextureSurface(getKorv(), texture, image.surface, 0, 0, 0, 0, false, false,
        (byte) 1);
  }

  public static void setBackground(com.korvex.world.Texture texture, int mode) {
    final int p = getKorv();
    KorvUtil.setBackground(p, KorvUtil.getTextureReference(p, texture.getName()), mode);
  }
}
