package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;

// A plain applet: says "started" when it starts and "clicked" on a click.
public class Greeter implements KorvexScript {
  public Greeter() {
    System.err.println("Greeter started");
    Korv.sendMessageToHost("started");
  }

  public void clicked(String name) {
    System.err.println("Greeter clicked");
    Korv.sendMessageToHost("clicked");
  }

  public void korvexDestroy() {}
}
