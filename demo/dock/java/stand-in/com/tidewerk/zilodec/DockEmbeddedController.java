package com.tidewerk.zilodec;

/** The dock embedded controller's wake-up setting. */
public final class DockEmbeddedController {
    private DockEmbeddedController() {}

    /** The wake-up setting as the controller reports it, or -1. */
    public static native int nativeReadECWakeUp();

    /** Switches wake-up on or off; true when the controller took it. */
    public static native boolean nativeWriteECWakeUp(boolean on);
}
