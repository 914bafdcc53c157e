package plenartest;

import com.korvex.Korv;
import com.korvex.KorvexScript;

// Constructed for an event that comes before any start.
public class EventCases implements KorvexScript {
  public void clicked(String argument) {
    Cases.run("event before start", () -> {
      Cases.equal("early", argument, "the event's argument");
      Cases.expect(Korv.getKorv() != 0, "bound to the player");
    });
  }

  public void korvexDestroy() {}
}
