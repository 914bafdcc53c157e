package com.korvex;

import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.awt.Image;
import java.awt.Rectangle;
import java.awt.Shape;
import java.awt.image.BufferedImage;
import java.awt.image.ImageObserver;

// Drawing on a texture image's surface through one of its contexts; coordinates are shifted
// by the graphics' translation.
public abstract class TextureGraphics extends Graphics {
  private static final String NOT_HERE = " : not implemented in this version.";

  protected final TextureImage image;
  protected final int context;
  private Color color = Color.black;
  private Font font = new Font(Font.SANS_SERIF, Font.PLAIN, 12);
  private int dx;
  private int dy;
  private Rectangle clip;

  protected TextureGraphics(TextureImage image) {
    this.image = image;
    context = SurfaceGfx.getGraphics(Korv.getKorv(), image.surface);
  }

  static IllegalAccessError notHere(String what) {
    return new IllegalAccessError(what + NOT_HERE);
  }

  public Graphics create() {
    final TextureGraphics g = (TextureGraphics) image.getGraphics();
    g.translate(dx, dy);
    g.setColor(color);
    g.setFont(font);
    if (clip != null) g.setClip(clip.x - dx, clip.y - dy, clip.width, clip.height);
    return g;
  }

  public void translate(int x, int y) {
    dx += x;
    dy += y;
  }

  public Color getColor() {
    return color;
  }

  public void setColor(Color c) {
    if (c == null) return;
    color = c;
    SurfaceGfx.setColor(Korv.getKorv(), context, c.getRed(), c.getGreen(), c.getBlue());
  }

  public void setPaintMode() {
    throw notHere("setPaintMode()");
  }

  public void setXORMode(Color c) {
    throw notHere("setXORMode(Color)");
  }

  public Font getFont() {
    return font;
  }

  public void setFont(Font f) {
    if (f == null) return;
    font = f;
    final int style = (f.isBold() ? 2 : 0) | (f.isItalic() ? 4 : 0);
    SurfaceGfx.setFont(Korv.getKorv(), context, FontTool.getFontName(f), style, f.getSize());
  }

  public FontMetrics getFontMetrics(Font f) {
    final Graphics g = new BufferedImage(1, 1, BufferedImage.TYPE_INT_ARGB).getGraphics();
    try {
      return g.getFontMetrics(f);
    } finally {
      g.dispose();
    }
  }

  public Rectangle getClipBounds() {
    return clip == null ? null : new Rectangle(clip.x - dx, clip.y - dy, clip.width, clip.height);
  }

  public void clipRect(int x, int y, int width, int height) {
    final Rectangle r = new Rectangle(x + dx, y + dy, width, height);
    clip = clip == null ? r : clip.intersection(r);
    SurfaceGfx.clipRect(Korv.getKorv(), context, x + dx, y + dy, width, height);
  }

  public void setClip(int x, int y, int width, int height) {
    clip = new Rectangle(x + dx, y + dy, width, height);
    SurfaceGfx.setClip(Korv.getKorv(), context, x + dx, y + dy, width, height);
  }

  public Shape getClip() {
    return getClipBounds();
  }

  public void setClip(Shape shape) {
    final Rectangle r =
        shape == null ? new Rectangle(-dx, -dy, image.getWidth(), image.getHeight()) : shape.getBounds();
    setClip(r.x, r.y, r.width, r.height);
  }

  public void copyArea(int x, int y, int width, int height, int dx, int dy) {
    throw notHere("copyArea(int, int, int, int, int, int)");
  }

  public void drawLine(int x1, int y1, int x2, int y2) {
    SurfaceGfx.drawLine(Korv.getKorv(), context, x1 + dx, y1 + dy, x2 + dx, y2 + dy);
  }

  public void fillRect(int x, int y, int width, int height) {
    SurfaceGfx.fillRect(Korv.getKorv(), context, x + dx, y + dy, width, height);
  }

  public void drawRect(int x, int y, int width, int height) {
    SurfaceGfx.drawRect(Korv.getKorv(), context, x + dx, y + dy, width, height);
  }

  public void clearRect(int x, int y, int width, int height) {
    final Color keep = color;
    setColor(Color.white);
    fillRect(x, y, width, height);
    setColor(keep);
  }

  public void drawRoundRect(int x, int y, int width, int height, int aw, int ah) {
    throw notHere("drawRoundRect(int, int, int, int, int, int)");
  }

  public void fillRoundRect(int x, int y, int width, int height, int aw, int ah) {
    throw notHere("fillRoundRect(int, int, int, int, int, int)");
  }

  public void drawOval(int x, int y, int width, int height) {
    throw notHere("drawOval(int, int, int, int)");
  }

  public void fillOval(int x, int y, int width, int height) {
    throw notHere("fillOval(int, int, int, int)");
  }

  public void drawArc(int x, int y, int width, int height, int start, int arc) {
    throw notHere("drawArc(int, int, int, int, int, int)");
  }

  public void fillArc(int x, int y, int width, int height, int start, int arc) {
    throw notHere("fillArc(int, int, int, int, int, int)");
  }

  public void drawPolyline(int[] xs, int[] ys, int count) {
    final int n = Math.max(0, Math.min(count, Math.min(xs.length, ys.length)));
    final int[] sx = new int[n], sy = new int[n];
    for (int i = 0; i < n; ++i) {
      sx[i] = xs[i] + dx;
      sy[i] = ys[i] + dy;
    }
    SurfaceGfx.drawPolyline(Korv.getKorv(), context, sx, sy, n);
  }

  public void drawPolygon(int[] xs, int[] ys, int count) {
    final int n = Math.max(0, Math.min(count, Math.min(xs.length, ys.length)));
    if (n == 0) return;
    final int[] cx = java.util.Arrays.copyOf(xs, n + 1), cy = java.util.Arrays.copyOf(ys, n + 1);
    cx[n] = xs[0];
    cy[n] = ys[0];
    drawPolyline(cx, cy, n + 1);
  }

  public void fillPolygon(int[] xs, int[] ys, int count) {
    throw notHere("fillPolygon(int[], int[], int)");
  }

  public void drawString(String text, int x, int y) {
    SurfaceGfx.drawString(Korv.getKorv(), context, text, x + dx, y + dy);
  }

  // A texture image is drawn as it is; any other image is first copied into one.
  public boolean drawImage(Image img, int x, int y, ImageObserver observer) {
    final TextureImage t = img instanceof TextureImage ? (TextureImage) img : new TextureImage(img);
    return SurfaceGfx.drawImage(Korv.getKorv(), context, t.surface, x + dx, y + dy);
  }

  public boolean drawImage(Image img, int x, int y, Color background, ImageObserver observer) {
    return drawImage(img, x, y, observer);
  }

  public boolean drawImage(Image img, int x, int y, int width, int height, ImageObserver observer) {
    throw notHere("drawImage(Image, int, int, int, int, ImageObserver)");
  }

  public boolean drawImage(Image img, int x, int y, int width, int height, Color background,
      ImageObserver observer) {
    return drawImage(img, x, y, width, height, observer);
  }

  public boolean drawImage(Image img, int dx1, int dy1, int dx2, int dy2, int sx1, int sy1,
      int sx2, int sy2, ImageObserver observer) {
    throw notHere("drawImage(Image, int, int, int, int, int, int, int, int, ImageObserver)");
  }

  public boolean drawImage(Image img, int dx1, int dy1, int dx2, int dy2, int sx1, int sy1,
      int sx2, int sy2, Color background, ImageObserver observer) {
    return drawImage(img, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, observer);
  }

  public void dispose() {
    SurfaceGfx.delGraphics(Korv.getKorv(), context);
  }
}
