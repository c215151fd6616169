# Shared by postinst and postrm (pasted in at configure time): udev reads the rules again and
# replays the events of the devices the rule names, so that access follows the rule at once.
apply_udev_rules() {
    command -v udevadm >/dev/null 2>&1 || return 0
    # No running udev (a chroot, a container): it reads the rules when it starts.
    udevadm control --reload-rules 2>/dev/null || return 0
    udevadm trigger --action=change --subsystem-match=hidraw || true
    udevadm trigger --action=change --subsystem-match=usb --attr-match=idVendor=0416 \
        --attr-match=idProduct=b500 || true
    udevadm trigger --action=change --subsystem-match=block \
        --property-match='ID_VENDOR=[Kk][Oo][Rr][Aa][Ll][Tt][Gg]*' || true
}
