package plenartest;

import com.korvex.Korv;

// An object with a finaliser, which the runtime would run on a thread of its own: it would
// tell the host "finalized" and tick for ever.
final class Garbage {
  @SuppressWarnings({"deprecation", "removal"})
  protected void finalize() {
    Korv.sendMessageToHost("finalized");
    Hostile.tick("Finalizes");
  }
}
