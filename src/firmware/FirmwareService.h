#pragma once
// The firmware service as one object: the two images, which live as long as the window and are never
// saved, and the operations on them.

#include "firmware/AdapterFirmware.h"
#include "firmware/DataFlash.h"
#include "firmware/EepromTools.h"
#include "firmware/FirmwareImages.h"

namespace zvk {

struct FirmwareService {
    FirmwareService(LinkState& state, RequestEngine& engine, OperationUi& ui)
        : dataFlash(state, engine, ui, flash, eeprom), eepromTools(state, engine, ui, eeprom),
          adapterFirmware(state, engine, ui) {}

    FlashImage flash;
    EepromImage eeprom;
    DataFlash dataFlash;
    EepromTools eepromTools;
    AdapterFirmware adapterFirmware;
};

} // namespace zvk
