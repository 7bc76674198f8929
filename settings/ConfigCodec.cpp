#include "settings/RecordCodec.h"
#include "settings/Settings.h"

namespace ostrela {

namespace {

// The field order of config.dat.
template<typename Record, typename Visitor>
void visitConfigFields(Record &r, Visitor &v)
{
    v.text(r.SmtpServer);
    v.text(r.Pop3Server);
    v.text(r.UserName);
    v.text(r.Password);
    v.int16(r.CheckInterval);
    v.raw(r.Reserved1, 10);
    v.int16(r.FilterScripts);
    v.int16(r.FilterOffsite);
    v.int16(r.AutoAddReceivers);
    v.int16(r.DnsblThreshold);
    v.int16(r.DnsblAction);
    v.int16(r.WordThreshold);
    v.int16(r.WordAction);
    v.float64(r.MaxNewMessages);
    v.int16(r.DebugMode);
    v.text(r.Pop3LocalPort);
    v.text(r.Pop3ServerPort);
    v.text(r.SmtpLocalPort);
    v.text(r.SmtpServerPort);
    v.int16(r.FilterOrder);
    v.int16(r.BlacklistAction);
    v.text(r.SkinName);
    v.int16(r.ConfigFormWidth);
    v.int16(r.ConfigFormHeight);
    v.int16(r.ControlPanelWidth);
    v.int16(r.ControlPanelHeight);
    v.int16(r.MonitorWidth);
    v.int16(r.MonitorHeight);
    v.int16(r.EditorWidth);
    v.int16(r.EditorHeight);
    v.int16(r.TesterWidth);
    v.int16(r.TesterHeight);
    v.int16(r.ManagerWidth);
    v.int16(r.ManagerHeight);
    v.int16(r.WhoisWidth);
    v.int16(r.WhoisHeight);
    v.int16(r.LogoIndex);
    v.int16(r.BrowserWidth);
    v.int16(r.BrowserHeight);
    v.rawText(r.Reserved2);
    v.text(r.EditorFontName);
    v.int16(r.EditorFontSize);
    v.text(r.EditorFontBold);
    v.text(r.LartAddress);
    v.int16(r.ToolTips);
    v.text(r.SpamCopUrl);
}

} // namespace

const int configRecordFieldCount = 46;

ConfigDecodeResult decodeConfigRecordOver(const QByteArray &bytes, ConfigRecord base)
{
    RecordReader reader(bytes);
    visitConfigFields(base, reader);
    return {std::move(base), reader.fieldsRead(), reader.complete()};
}

std::optional<ConfigRecord> decodeConfigRecord(const QByteArray &bytes)
{
    ConfigDecodeResult result = decodeConfigRecordOver(bytes, ConfigRecord{});
    if (!result.complete)
        return std::nullopt;
    return std::move(result.record);
}

QByteArray encodeConfigRecord(const ConfigRecord &record)
{
    RecordWriter writer;
    visitConfigFields(record, writer);
    return writer.bytes();
}

} // namespace ostrela
