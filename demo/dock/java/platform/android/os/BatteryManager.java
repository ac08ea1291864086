package android.os;

/** The platform's battery status numbering, with Android's values. */
public final class BatteryManager {
    private BatteryManager() {}

    public static final int BATTERY_STATUS_UNKNOWN = 1;
    public static final int BATTERY_STATUS_CHARGING = 2;
    public static final int BATTERY_STATUS_NOT_CHARGING = 4;
}
