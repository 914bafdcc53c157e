package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import java.net.InetSocketAddress;
import java.net.Socket;

// An applet that tries to reach the loopback network (port 9 of 127.0.0.1, where nothing
// listens) and says what stopped it: "reached", or the refusal's class and message. A click
// makes it call System.exit.
public class Probe implements KorvexScript {
  public Probe() {
    String said;
    try (Socket socket = new Socket()) {
      socket.connect(new InetSocketAddress("127.0.0.1", 9), 10000);
      said = "reached";
    } catch (Throwable t) {
      said = t.getClass().getSimpleName() + ": " + t.getMessage();
    }
    Korv.sendMessageToHost("network " + said);
  }

  public void clicked(String name) {
    System.exit(3);
  }

  public void korvexDestroy() {}
}
