package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.image.BufferedImage;

// An applet that says "started", and at its close starts the runtime's font set-up, on its
// own thread and on a new one, and returns while it runs.
public class FontsAtClose implements KorvexScript {
  public FontsAtClose() {
    Korv.sendMessageToHost("started");
  }

  static void setUpFonts() {
    try {
      GraphicsEnvironment.getLocalGraphicsEnvironment().getAllFonts();
      final Graphics2D g = new BufferedImage(4, 4, BufferedImage.TYPE_INT_RGB).createGraphics();
      g.getFontMetrics(new Font("Serif", Font.BOLD, 17)).stringWidth("set-up");
      g.dispose();
    } catch (Throwable t) {
      // The close may end it half-way: that is the case.
    }
  }

  public void clicked(String name) {}

  public void korvexDestroy() {
    new Thread(FontsAtClose::setUpFonts, "fonts at close").start();
    setUpFonts();
  }
}
