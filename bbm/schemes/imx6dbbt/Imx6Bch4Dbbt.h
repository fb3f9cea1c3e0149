// BBMgr_Imx6Bch4Dbbt: the i.MX6 boot layout whose DBBT pages the scheme
// writes raw, with the 4-bit BCH page code of the i.MX6 BCH engine.
//
// The image's pages, spare bytes and codes are written as the image holds
// them. Per socket the scheme composes the DBBT header page and list page
// itself (not from the image) and writes them to pages 0 and 4 of every
// block between the FCB copies and the firmware, encoded raw: the image's
// first page gives the bad-block-marker offset at which the page code moves
// the bytes away from the device's mark position. The FCB check, the
// partition frame, the boot-area bad blocks left unwritten and the DBBT
// read-back are the boot area's. No chip-ID page, no special mark list.
//
// The schemes differ in where the marker offset stands in the image's first
// page and in whether the blocks outside the partitions' data are left
// unprogrammed.
#pragma once
#include <cstdint>

#include "bbm/schemes/imxnfc/ImxBootArea.h"

class BBMgr_Imx6Bch4Dbbt : public BBMgr_ImxBootArea {
public:
    // What sets one scheme of the family apart, built by name:
    //   Bch4Variant().File("...").MarkerOffsetAt(156).DataOnly(false)
    struct Bch4Variant {
        const char* fileName = nullptr;
        uint32_t markerOffsetAt = 0;  // image page 0 bytes: low byte, then high byte
        // The host's program flag is turned off for the blocks before the
        // first partition, between one partition's data and the next
        // partition, and behind the last partition's data.
        bool dataOnly = false;

        constexpr Bch4Variant File(const char* name) const {
            Bch4Variant v = *this;
            v.fileName = name;
            return v;
        }
        constexpr Bch4Variant MarkerOffsetAt(uint32_t at) const {
            Bch4Variant v = *this;
            v.markerOffsetAt = at;
            return v;
        }
        constexpr Bch4Variant DataOnly(bool only) const {
            Bch4Variant v = *this;
            v.dataOnly = only;
            return v;
        }
    };

    BBMgr_Imx6Bch4Dbbt(BBM_SCHEME_CTOR_PARAMS, const Bch4Variant& variant);
    ~BBMgr_Imx6Bch4Dbbt() override;

    void Initialize() override;
    uint32_t NumBlocksProgGet() override;
    bool HasSpecialBBmark() override;
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override;
    int BadBlocksReadNotify() override;

    // Converts a composed page (metadata 0..9, main area from 10) into the
    // raw page the device gets, in place.
    void Gen_Ecc_Page(uint8_t* page);
    // The 52 parity bits of nbits bits of data in 8 bytes.
    static void CalcBCH4ECC7(int nbits, const uint8_t* data, uint8_t* ecc);
    // Entries one list page takes: from byte 18 to the end of the main area.
    uint32_t ListCapacity() const { return (m_mainarea_sz_bytes - 8) / 4; }

protected:
    void PageEccWrite(uint8_t* page) override { Gen_Ecc_Page(page); }
    bool PageLayoutFits() const override;
    void DbbtHeaderBuild(int s, uint32_t count) override;
    void DbbtListBuild(int s, uint32_t count) override;
    // The gap rule of the data-only variant.
    void GapsTurnOff();

    const Bch4Variant m_bch4;

public:
    uint32_t m_dwPartGap[PARTITIONS];  // blocks turned off in front of each index
    uint8_t* m_DBBT_ImagePage0;        // the image's first page
    uint32_t m_dwMarkerOffset;         // main-area byte of the mark exchange
};
