package com.korvex.world;

public class NameNotFoundException extends RuntimeException {
  public NameNotFoundException() {}

  public NameNotFoundException(String message) {
    super(message);
  }
}
