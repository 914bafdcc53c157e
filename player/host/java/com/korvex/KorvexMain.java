package com.korvex;

// What the class loader asks its main object.
public interface KorvexMain {
  int getKorv();
}
