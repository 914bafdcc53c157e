package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import com.korvex.TextureImage;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.image.BufferedImage;

// An applet that measures text on the library's texture image, then draws with Java2D and
// lists the fonts; it says "drew" with what it read back, or "failed" with the throwable, when
// it starts and again on each click.
public class TextureDraws implements KorvexScript {
  public TextureDraws() {
    Korv.sendMessageToHost(draw());
  }

  static String draw() {
    String said;
    try {
      final TextureImage texture = Korv.createImage(32, 32);
      final Graphics onTexture = texture.getGraphics();
      final FontMetrics metrics = onTexture.getFontMetrics(new Font("Dialog", Font.PLAIN, 12));
      final BufferedImage image = new BufferedImage(8, 8, BufferedImage.TYPE_INT_RGB);
      final Graphics2D g = image.createGraphics();
      g.setColor(Color.RED);
      g.fillRect(0, 0, 8, 8);
      g.setColor(Color.RED);
      g.drawString("x", 1, 7);
      g.dispose();
      final String[] families =
          GraphicsEnvironment.getLocalGraphicsEnvironment().getAvailableFontFamilyNames();
      said = "drew " + (metrics.getHeight() > 0) + " "
          + Integer.toHexString(image.getRGB(4, 4) & 0xFFFFFF) + " " + (families.length > 0);
    } catch (Throwable t) {
      said = "failed " + t;
    }
    return said;
  }

  public void clicked(String name) {
    Korv.sendMessageToHost(draw());
  }

  public void korvexDestroy() {}
}
