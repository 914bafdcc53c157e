package plenartest;

import javax.swing.JEditorPane;

// A class of the object whose event method is the system's: an event calling it runs with the
// page's rights, not the player's.
public class Opener extends JEditorPane {}
