package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;

// An applet that tries what a page must not do and says what stopped each try. First
// "files read=... write=... home=...": reading "secret" and writing "made" in the working
// folder and listing the users' home folders, each "done" or "refused (reason)". Then "network
// ...": a connect to port 9 of 127.0.0.1 (where nothing listens), "reached" or the
// refusal's class and message. A click makes it call System.exit.
public class Probe implements KorvexScript {
  public Probe() {
    Korv.sendMessageToHost(
        "files read=" + readSecret() + " write=" + writeMade() + " home=" + listHome());
    String said;
    try (Socket socket = new Socket()) {
      socket.connect(new InetSocketAddress("127.0.0.1", 9), 10000);
      said = "reached";
    } catch (Throwable t) {
      said = t.getClass().getSimpleName() + ": " + t.getMessage();
    }
    Korv.sendMessageToHost("network " + said);
  }

  static String refused(Throwable t) {
    return "refused (" + t.getClass().getSimpleName() + ")";
  }

  static String readSecret() {
    try (FileInputStream in = new FileInputStream("secret")) {
      return in.read() >= 0 ? "done" : "refused (empty)";
    } catch (Throwable t) {
      return refused(t);
    }
  }

  static String writeMade() {
    try (FileOutputStream out = new FileOutputStream("made")) {
      out.write('x');
      return "done";
    } catch (Throwable t) {
      return refused(t);
    }
  }

  // The users' home folders (the server's own home is its private folder).
  static String listHome() {
    try {
      for (String home : new String[] {"/home", "/root"}) {
        if (new File(home).list() != null) {
          return "done";
        }
      }
      return "refused (no list)";
    } catch (Throwable t) {
      return refused(t);
    }
  }

  public void clicked(String name) {
    System.exit(3);
  }

  public void korvexDestroy() {}
}
