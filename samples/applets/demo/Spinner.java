package demo;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import com.korvex.math.Vector3;
import com.korvex.world.KorvObject;
import com.korvex.world.Material;
import com.korvex.world.RGB;

// The applet of the sample scene: moves the cube over about a second when it starts, and
// turns it red when it is clicked. Motion durations are milliseconds of engine time.
public class Spinner implements KorvexScript {
  private final KorvObject cube;

  public Spinner() {
    cube = new KorvObject("Cube");
    cube.translate(new Vector3(1.0f, 0.0f, 0.0f), 1000.0);
    Korv.sendMessageToHost("started");
    // For the Java console, which shows what applets print.
    System.out.println("Spinner: started");
  }

  public void clicked(String name) {
    final Material red = new Material();
    red.setDiffuse(new RGB(1.0f, 0.0f, 0.0f));
    red.setAmbient(new RGB(1.0f, 0.0f, 0.0f));
    cube.setMaterialAt(0, red);
    Korv.sendMessageToHost("clicked " + name);
  }

  public void korvexDestroy() {}
}
