package com.tidewerk.zilodec;

/** The dock support package's key handler, as far as its native side sees it. */
public final class KeyHandler {
    private KeyHandler() {}

    /** Switches the dock's touchpad; returns the state asked for. */
    public static native boolean nativeToggleTouchpad(boolean on);
}
