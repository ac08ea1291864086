package android.os;

// The three platform status values that the dock library reads at load, with
// the device platform's numbering.
public final class BatteryManager {
    public static final int BATTERY_STATUS_UNKNOWN = 1;
    public static final int BATTERY_STATUS_CHARGING = 2;
    public static final int BATTERY_STATUS_NOT_CHARGING = 4;

    private BatteryManager() {}
}
