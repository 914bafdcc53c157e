package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.world.KorvObject;
import java.awt.Dimension;
import java.awt.Point;

// The class library over the natives: the player a Korv class is bound to, and its static
// facade next to the natives it fills the player in for.
public class LibraryCases implements KorvexScript {
  public LibraryCases() {
    final int p = Korv.getKorv();

    Cases.run("setKorv twice", () -> {
      Cases.expect(p != 0, "bound at the start");
      Korv.setKorv(p);
      Cases.raises(IllegalStateException.class, "another player",
          () -> Korv.setKorv(p + 1));
      Cases.equal(p, Korv.getKorv(), "still this player");
      Cases.expect(Korv.isLoaded(), "loaded");
    });

    Cases.run("facade", () -> {
      Cases.equal(KorvUtil.getObjectReference(p, "Cube"), Korv.getObjectReference("Cube"),
          "the same handle");
      Cases.equal(new Dimension(320, 240), Korv.getKorvWindowDimension(), "the window");
      final Point middle = Korv.worldToWindow(0, 0, 0);
      Cases.near(160, middle.x, 1, "the origin's x");
      Cases.near(120, middle.y, 1, "the origin's y");
      final KorvObject cube = new KorvObject("Cube");
      Cases.equal("Cube", cube.getName(), "an object by its name");
      Cases.equal(cube, new KorvObject("Cube"), "equal by handle");
    });
  }

  public void korvexDestroy() {}
}
