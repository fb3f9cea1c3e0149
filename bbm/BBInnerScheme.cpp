/*
 * Lets a composite scheme reuse registered schemes. One function copies a scheme's geometry and
 * host pointer into a new record; the other looks up an id in the registry, logs the name it finds
 * and constructs the scheme from such a record, raising a host error at the step that fails.
 */
#include "bbm/BBInnerScheme.h"

#include <cstdio>
#include <string>

#include "alg/include/ResultCodes.h"

BadBlockMgr::BB_SCHEME_PARAMS BBSchemeParamsOf(const BadBlockMgr& s) {
    // The values are matched by position, so their order must follow the record's field order.
    return BadBlockMgr::BB_SCHEME_PARAMS{
        s.m_dev_blocks,      s.m_img_blocks,     s.m_pages_per_blk,  s.m_blk_bad_max,
        s.m_page_size,       s.m_spare_size,     s.m_flashprogapi_p, uint8_t(s.m_data_width),
        s.m_die_avail_start, s.m_die_data_start, s.m_die_avail_end,  s.m_die_data_end,
        s.m_dev_avail_size};
}

BadBlockMgr* BBInnerSchemeConstruct(BadBlockMgr::BB_SCHEME_PARAMS* params, int id,
                                    const char* file) {
    FlashProgAPI* h = params->flashapi_p;
    BadBlockMgr::BBQueryFn query = nullptr;
    if (!BadBlockMgr::GetBBSchemeCallBack(id, &query)) {
        char text[48];
        // The longest text is 26 characters plus the terminator. Width 2 pads with a space, so id
        // 5 reads 0x 5.
        std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", unsigned(id));
        h->ErrorRaise(host_error::kSetting, __LINE__, file, text);
    }
    const char* name = nullptr;
    if (!BadBlockMgr::BBSchemeGetName(query, &name))
        h->ErrorRaise(host_error::kSetting, __LINE__, file, "Error, BBM not contructed");
    h->EvtLogPost((std::string("Bad blocking scheme = ") + name).c_str());
    BadBlockMgr* inner = nullptr;
    // The call can answer true and still deliver null, so both are tested.
    if (!BadBlockMgr::BBSchemeContruct(query, params, &inner) || inner == nullptr)
        h->ErrorRaise(host_error::kSetting, __LINE__, file, "Error, BBM not contructed");
    return inner;
}
